-- The test Prosody of prosody.cfg.lua with SASL logins on, for outside
-- clients that speak only XMPP 1.0 streams (the scripted slixmpp client of
-- ../slixmpp). Everything else is as in prosody.cfg.lua; keep the two alike.
-- Start:   start-prosody.sh --sasl DIR PORT [DOMAIN]
-- Everything variable comes from the environment, so the file is used as it
-- stands:  JP_DIR  = a fresh temporary folder (data and plugins live there)
--          JP_PORT = the client port (default 15222)
--          JP_DOMAIN = the Jabber domain (default localhost); the client sends
--                    its connect host as the stream's "to", so this must be
--                    the host name the test client connects to
-- Start:   start-prosody.sh DIR PORT [DOMAIN] (copies plugins/ into DIR/plugins,
--          creates two users, then runs: prosody --config prosody.cfg.lua -F)

local domain = ENV_JP_DOMAIN or "localhost"

run_as_root = true                 -- CI runs as root; no user switch, no systemd
data_path = ENV_JP_DIR .. "/data"
plugin_paths = { ENV_JP_DIR .. "/plugins" }  -- start-prosody.sh copies plugins/ and a patched mod_vjud here
pidfile = ENV_JP_DIR .. "/prosody.pid"
certificates = ENV_JP_DIR .. "/data"    -- no certificates needed (no TLS); silences the indexer
log = { { levels = { min = "info" }, to = "console" } }

-- Listen on loopback only, on a non-default port; no s2s, no HTTP, no TLS.
c2s_ports = { tonumber(ENV_JP_PORT or "15222") }
c2s_interfaces = { "127.0.0.1" }
s2s_ports = {}
modules_disabled = { "s2s", "s2s_auth_certs", "tls" }

-- The client has no TLS: allow plain-text logins and registration over TCP.
c2s_require_encryption = false
allow_unencrypted_plain_auth = true
-- Passwords kept in clear so a digest login can be checked (digest logins compare against it).
authentication = "internal_plain"
storage = "internal"

allow_registration = true          -- jabber:iq:register of new accounts
registration_throttle_max = 1000   -- tests register many accounts quickly
registration_throttle_period = 1

modules_enabled = {
	"roster";        -- jabber:iq:roster
	"legacyauth";    -- jabber:iq:auth (pre-1.0 login)
	"saslauth";      -- SASL PLAIN / SCRAM over XMPP 1.0 streams (outside clients)
	"register";      -- jabber:iq:register
	"vcard";         -- vcard-temp (store read by the directory below)
	"private";
	"version"; "time"; "ping"; "disco";
	"legacyauth_digest";  -- local module (plugins/), adds <digest>
	"offline_legacy_delay"; -- local module (plugins/), adds jabber:x:delay to stored messages
	"tlm_groupchat"; -- local module (plugins/), the home server's conference rooms (<group/>)
	"tlm_userdata";  -- local module (plugins/), public user details (userdata:public)
}

VirtualHost (domain)

Component ("conference." .. domain) "muc"
	muc_room_locking = false        -- a new room is usable at once
	restrict_room_creation = false
	muc_room_default_persistent = false

Component ("vjud." .. domain) "vjud"   -- from prosody-modules: jabber:iq:search
	vjud_mode = "all"                -- every account is searchable (no opt-in)
	modules_enabled = { "tlm_directory" } -- local module (plugins/), the users' own directory cards

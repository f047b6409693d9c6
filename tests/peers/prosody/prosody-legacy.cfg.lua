-- The test Prosody of prosody.cfg.lua as a legacy server: no SASL, the
-- jabber:iq:auth login alone, STARTTLS offered or not. Everything else is as
-- in prosody.cfg.lua; keep the two alike.
--          JP_DIR, JP_PORT, JP_DOMAIN as there
--          JP_TLS = "0": no TLS at all (JP_CERTS is then not needed);
--                   anything else: STARTTLS offered (not required) with
--                   JP_CERTS' localhost.pem/.key
-- Start:   start-prosody.sh --legacy [--no-tls] --certs CERTDIR DIR PORT [DOMAIN]

local domain = ENV_JP_DOMAIN or "localhost"
local tls = ENV_JP_TLS ~= "0"

run_as_root = true                 -- CI runs as root; no user switch, no systemd
data_path = ENV_JP_DIR .. "/data"
plugin_paths = { ENV_JP_DIR .. "/plugins" }  -- start-prosody.sh copies plugins/ and a patched mod_vjud here
pidfile = ENV_JP_DIR .. "/prosody.pid"
certificates = ENV_JP_DIR .. "/data"    -- the certificate is named below; keeps the indexer out of other folders
log = { { levels = { min = "info" }, to = "console" } }

-- Listen on loopback only, on a non-default port; no s2s, no HTTP.
c2s_ports = { tonumber(ENV_JP_PORT or "15222") }
c2s_interfaces = { "127.0.0.1" }
s2s_ports = {}

local modules = {
	"roster";        -- jabber:iq:roster
	"legacyauth";    -- jabber:iq:auth (pre-1.0 login)
	"register";      -- jabber:iq:register
	"vcard";         -- vcard-temp (store read by the directory below)
	"private";
	"version"; "time"; "ping"; "disco";
	"legacyauth_digest";  -- local module (plugins/), adds <digest>
	"offline_legacy_delay"; -- local module (plugins/), adds jabber:x:delay to stored messages
	"tlm_groupchat"; -- local module (plugins/), the home server's conference rooms (<group/>)
	"tlm_userdata";  -- local module (plugins/), public user details (userdata:public)
}
if tls then
	local certs = ENV_JP_CERTS or error("JP_CERTS must name the test certificate folder (or JP_TLS=0)")
	ssl = { certificate = certs .. "/localhost.pem"; key = certs .. "/localhost.key" }
	modules[#modules + 1] = "tls"    -- STARTTLS
	modules_disabled = { "s2s", "s2s_auth_certs" }
else
	modules_disabled = { "s2s", "s2s_auth_certs", "tls" }
end
modules_enabled = modules

-- Legacy clients and raw test sockets have no TLS: encryption is offered, not
-- required, and plain-text logins and registration stay allowed over TCP.
c2s_require_encryption = false
allow_unencrypted_plain_auth = true
-- Passwords kept in clear so a digest login can be checked (digest logins compare against it).
authentication = "internal_plain"
storage = "internal"

allow_registration = true          -- jabber:iq:register of new accounts
registration_throttle_max = 1000   -- tests register many accounts quickly
registration_throttle_period = 1

VirtualHost (domain)

Component ("conference." .. domain) "muc"
	muc_room_locking = false        -- a new room is usable at once
	restrict_room_creation = false
	muc_room_default_persistent = false

Component ("vjud." .. domain) "vjud"   -- from prosody-modules: jabber:iq:search
	vjud_mode = "all"                -- every account is searchable (no opt-in)
	modules_enabled = { "tlm_directory" } -- local module (plugins/), the users' own directory cards

-- mod_tlm_directory: the user directory's registration, loaded on the
-- directory component beside mod_vjud. The client puts its own details into
-- the directory with a jabber:iq:register form sent to the directory:
--   <iq type='get' to='vjud.D'><query xmlns='jabber:iq:register'/></iq>
--     -> the form: instructions, nick, first, last, email (the stored values)
--   <iq type='set' to='vjud.D'><query xmlns='jabber:iq:register'>
--      <nick>N</nick><first>F</first><last>L</last><email>E</email></query></iq>
-- A set becomes the sender's directory card (the vCard that mod_vjud
-- searches), so a search finds what the user published. Only users of the
-- directory's own domain, and only into their own card. Test peer only.
local st = require "util.stanza";
local dm_load = require "util.datamanager".load;
local dm_store = require "util.datamanager".store;
local jid_split = require "util.jid".split;

local base_host = module.host:gsub("^[^.]+%.", "");
local fields = { "nick", "first", "last", "email" };

local function read_card(user)
	local saved = dm_load(user, base_host, "vcard");
	local values = {};
	if not saved then return values; end
	local card = st.deserialize(saved);
	local n = card:get_child("N");
	values.first = n and n:get_child_text("GIVEN") or nil;
	values.last = n and n:get_child_text("FAMILY") or nil;
	values.nick = card:get_child_text("NICKNAME");
	local email = card:get_child("EMAIL");
	values.email = email and email:get_child_text("USERID") or nil;
	return values;
end

module:hook("iq/host/jabber:iq:register:query", function(event)
	local origin, stanza = event.origin, event.stanza;
	local user, host = jid_split(stanza.attr.from);
	if origin.type ~= "c2s" or host ~= base_host or not user then
		origin.send(st.error_reply(stanza, "auth", "forbidden", "Only users of this server have a card here"));
		return true;
	end
	if stanza.attr.type == "get" then
		local values = read_card(user);
		local reply = st.reply(stanza):query("jabber:iq:register")
			:text_tag("instructions", "Fill in the details other users may find you by.");
		for _, name in ipairs(fields) do
			reply:text_tag(name, values[name] or "");
		end
		origin.send(reply);
		return true;
	end
	if stanza.attr.type ~= "set" then
		return;
	end
	local query = stanza.tags[1];
	local value = function(name) return query:get_child_text(name) or ""; end
	local card = st.stanza("vCard", { xmlns = "vcard-temp" })
		:tag("N"):text_tag("FAMILY", value("last")):text_tag("GIVEN", value("first")):up()
		:text_tag("NICKNAME", value("nick"))
		:tag("EMAIL"):tag("INTERNET"):up():text_tag("USERID", value("email")):up();
	local ok, err = dm_store(user, base_host, "vcard", st.preserialize(card));
	if not ok then
		origin.send(st.error_reply(stanza, "wait", "internal-server-error", err));
		return true;
	end
	origin.send(st.reply(stanza));
	return true;
end);

-- mod_tlm_userdata: the home service's public user details for the client's
-- own details protocol. A user publishes an <iq type='set'> without a 'to'
-- holding <vcard xmlns='userdata:public'><user .../></vcard>; anyone on the
-- server fetches them with <iq type='get' to='user@host'><vcard
-- xmlns='userdata:public'/></iq> and gets the stored <user/> element back
-- inside the vcard, or an empty vcard when the user published nothing.
-- Test peer only.
local st = require "util.stanza";
local xml = require "util.xml";
local jid_split = require "util.jid".split;
local usermanager = require "core.usermanager";

local NS = "userdata:public";
local store = module:open_store("tlm_userdata");

-- Publishing: only ever into the sender's own record.
module:hook("iq-set/bare/" .. NS .. ":vcard", function(event)
	local origin, stanza = event.origin, event.stanza;
	if not event.to_self then
		origin.send(st.error_reply(stanza, "auth", "forbidden", "Only your own details can be published"));
		return true;
	end
	local user = stanza.tags[1]:get_child("user");
	if not user then
		origin.send(st.error_reply(stanza, "modify", "bad-request", "No user element"));
		return true;
	end
	local ok, err = store:set(origin.username, { xml = tostring(user) });
	if not ok then
		origin.send(st.error_reply(stanza, "wait", "internal-server-error", err));
		return true;
	end
	origin.send(st.reply(stanza));
	return true;
end);

local function serve(event)
	local origin, stanza = event.origin, event.stanza;
	local node, host;
	if event.to_self then
		node, host = origin.username, origin.host;
	else
		node, host = jid_split(stanza.attr.to);
	end
	if host ~= module.host or not node or not usermanager.user_exists(node, host) then
		origin.send(st.error_reply(stanza, "cancel", "item-not-found", "No such user"));
		return true;
	end
	local reply = st.reply(stanza):tag("vcard", { xmlns = NS });
	local saved = store:get(node);
	if saved and saved.xml then
		local user = xml.parse(saved.xml);
		if user then reply:add_child(user); end
	end
	origin.send(reply);
	return true;
end

module:hook("iq-get/bare/" .. NS .. ":vcard", serve);

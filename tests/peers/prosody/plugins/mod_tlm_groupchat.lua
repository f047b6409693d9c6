-- mod_tlm_groupchat: the home server's conference rooms in the client's own
-- protocol, where everything travels in a top-level element named <group>
-- (namespace jabber:client). Test peer only; rooms live in memory.
--
-- Requests come in an iq without a 'to' (answered with result or error):
--   create  <iq type='set'><group><name>R</name>[<protected/>][<needpassword/><password>P</password>]</group></iq>
--   delete  <iq type='remove'><group id='R'/></iq>                       (owner only)
--   list    <iq type='get'><group><name/></group></iq>
--           -> <iq type='result'><group id='R'>[<needpassword/>]</group>...</iq> (private rooms are not listed)
--   join    <iq type='set'><group id='R'><subscribe>[<password>P</password>]<nickname>N</nickname></subscribe></group></iq>
--           -> <iq type='result'><group id='R'><subscribed/></group></iq>, then the member list
--   leave   <iq type='set'><group id='R'><unsubscribe/></group></iq>
--           -> <iq type='result'><group id='R'><unsubscribed/></group></iq>
--   invite  <iq type='set'><group id='R'><invite type='set' jid='U'>text</invite></group></iq>
--   roles   <iq type='set'><group id='R'><ban|moderator|kick type='set|remove' jid='MEMBER'/></group></iq>
--           (owner and moderators; moderator rights only by the owner)
-- A room line is a bare <group id='R'><message nickcolor='C'>text[<recipients><item jid='J'/>...</recipients>]</message></group>.
--
-- Pushed to members, from the server's domain:
--   <group id='R'><available jid='FULL' nickname='N'>[<owner/>|<moderator/>]</available></group>
--   <group id='R'><unavailable jid='FULL' nickname='N'>[<kicked/>|<banned/>]</unavailable></group>
--   <group id='R'><message from='FULL' nickcolor='C'>text[<recipients>...]</message></group>
--   <group id='R'><invite from='BARE'>text[<password/>]</invite></group>  (to the invitee)
-- A private line goes to its recipients and back to its sender; every line
-- is echoed to its sender, who shows it only then.
--
-- Prosody refuses an iq of type "remove" and closes the stream on an
-- unknown top-level element before any module hears of them, so both are
-- taken from the session's incoming stanza filter.
local st = require "util.stanza";
local filters = require "util.filters";
local jid_bare = require "util.jid".bare;
local jid_prep = require "util.jid".prep;
local jid_split = require "util.jid".split;
local usermanager = require "core.usermanager";

local full_sessions = prosody.full_sessions;
local bare_sessions = prosody.bare_sessions;
local host = module.host;
local xmlns_stanzas = "urn:ietf:params:xml:ns:xmpp-stanzas";

-- name -> { name, protected, needpassword, password, owner, moderators = {bare},
--           banned = {bare}, members = {full -> member}, order = {full...} }
-- member = { jid = full, bare = bare, nick = nickname }
local rooms = {};

local function is_group(el)
	return el ~= nil and el.name == "group" and (el.attr.xmlns == nil or el.attr.xmlns == "jabber:client");
end

local function iq_result(stanza, payload)
	local reply = st.stanza("iq", { type = "result", id = stanza.attr.id });
	if payload then reply:add_child(payload); end
	return reply;
end

local function iq_error(stanza, code, condition, text)
	return st.stanza("iq", { type = "error", id = stanza.attr.id })
		:tag("error", { type = "cancel", code = code })
			:tag(condition, { xmlns = xmlns_stanzas }):up()
			:tag("text", { xmlns = xmlns_stanzas }):text(text):up()
		:up();
end

local function push(room_name)
	return st.stanza("group", { id = room_name, from = host });
end

local function role_of(room, bare)
	if bare == room.owner then return "owner"; end
	if room.moderators[bare] then return "moderator"; end
	return nil;
end

local function send_to(full, stanza)
	local session = full_sessions[full];
	if session then session.send(stanza); end
end

local function broadcast(room, stanza, except)
	for _, full in ipairs(room.order) do
		if full ~= except then send_to(full, stanza); end
	end
end

-- The presence of a member; `mark` replaces the role (kicked, banned).
local function presence_of(room, member, available, mark)
	local el = push(room.name):tag(available and "available" or "unavailable",
		{ jid = member.jid, nickname = member.nick });
	local role = mark or (available and role_of(room, member.bare));
	if role then el:tag(role):up(); end
	return el;
end

local function add_member(room, member)
	if not room.members[member.jid] then
		table.insert(room.order, member.jid);
	end
	room.members[member.jid] = member;
end

local function remove_member(room, full)
	room.members[full] = nil;
	for i, f in ipairs(room.order) do
		if f == full then table.remove(room.order, i); break; end
	end
end

-- Every session of the user with that address (any resource) in the room.
local function sessions_of(room, address)
	local bare = jid_bare(address);
	local found = {};
	for _, full in ipairs(room.order) do
		if room.members[full].bare == bare then table.insert(found, room.members[full]); end
	end
	return found;
end

-- Takes members out with an unavailable presence that everyone, the
-- departing member included, receives.
local function take_out(room, members, mark)
	for _, member in ipairs(members) do
		broadcast(room, presence_of(room, member, false, mark));
		remove_member(room, member.jid);
	end
end

-- The text of a line or an invitation: the text before its first child
-- element. What follows a child is the sender's layout (a client that
-- writes each element on a line of its own), not part of the line.
local function leading_text(el)
	local parts = {};
	for _, child in ipairs(el) do
		if type(child) ~= "string" then break; end
		table.insert(parts, child);
	end
	return table.concat(parts);
end

local handlers = {};

function handlers.create(session, stanza, group)
	local name = group:get_child_text("name") or "";
	if name == "" then
		return iq_error(stanza, "400", "bad-request", "A room needs a name");
	end
	if rooms[name] then
		return iq_error(stanza, "409", "conflict", "The room already exists");
	end
	rooms[name] = {
		name = name,
		protected = group:get_child("protected") ~= nil,
		needpassword = group:get_child("needpassword") ~= nil,
		password = group:get_child_text("password") or "",
		owner = jid_bare(session.full_jid),
		moderators = {}, banned = {}, members = {}, order = {},
	};
	module:log("info", "room %s created by %s", name, session.full_jid);
	return iq_result(stanza);
end

function handlers.delete(session, stanza, group)
	local room = rooms[group.attr.id or ""];
	if not room then
		return iq_error(stanza, "404", "item-not-found", "No such room");
	end
	if room.owner ~= jid_bare(session.full_jid) then
		return iq_error(stanza, "403", "forbidden", "Only the owner may remove the room");
	end
	local everyone = {};
	for _, full in ipairs(room.order) do table.insert(everyone, room.members[full]); end
	take_out(room, everyone);
	rooms[room.name] = nil;
	return iq_result(stanza);
end

function handlers.list(session, stanza) -- luacheck: ignore 212/session
	local names = {};
	for name, room in pairs(rooms) do
		if not room.protected then table.insert(names, name); end
	end
	table.sort(names);
	local reply = iq_result(stanza);
	for _, name in ipairs(names) do
		reply:tag("group", { id = name });
		if rooms[name].needpassword then reply:tag("needpassword"):up(); end
		reply:up();
	end
	return reply;
end

function handlers.subscribe(session, stanza, room, request)
	local bare = jid_bare(session.full_jid);
	if room.banned[bare] then
		return iq_error(stanza, "403", "forbidden", "You are banned from this room");
	end
	if room.needpassword and (request:get_child_text("password") or "") ~= room.password then
		return iq_error(stanza, "401", "not-authorized", "Wrong password");
	end
	local member = { jid = session.full_jid, bare = bare, nick = request:get_child_text("nickname") or "" };
	session.send(iq_result(stanza, st.stanza("group", { id = room.name }):tag("subscribed"):up()));
	add_member(room, member);
	for _, full in ipairs(room.order) do
		session.send(presence_of(room, room.members[full], true));
	end
	broadcast(room, presence_of(room, member, true), member.jid);
	return nil;
end

function handlers.unsubscribe(session, stanza, room)
	local member = room.members[session.full_jid];
	if not member then
		return iq_error(stanza, "404", "item-not-found", "You are not in this room");
	end
	session.send(iq_result(stanza, st.stanza("group", { id = room.name }):tag("unsubscribed"):up()));
	take_out(room, { member });
	return nil;
end

function handlers.invite(session, stanza, room, request)
	if not room.members[session.full_jid] then
		return iq_error(stanza, "403", "forbidden", "Only members may invite");
	end
	local node, invitee_host = jid_split(jid_bare(jid_prep(request.attr.jid or "") or ""));
	if not node or invitee_host ~= host or not usermanager.user_exists(node, host) then
		return iq_error(stanza, "404", "item-not-found", "No such user");
	end
	local user = bare_sessions[node .. "@" .. host];
	if not user or not next(user.sessions) then
		return iq_error(stanza, "503", "recipient-unavailable", "The user is not online");
	end
	local invitation = push(room.name)
		:tag("invite", { from = jid_bare(session.full_jid) }):text(leading_text(request));
	-- The invitee learns that a password is needed, not the password.
	if room.needpassword then invitation:tag("password"):up(); end
	for _, other in pairs(user.sessions) do other.send(invitation); end
	return iq_result(stanza);
end

local role_changes = { ban = true, moderator = true, kick = true };

function handlers.role(session, stanza, room, request)
	local actor = role_of(room, jid_bare(session.full_jid));
	if not actor then
		return iq_error(stanza, "405", "not-allowed", "Only the owner and moderators may change roles");
	end
	if request.name == "moderator" and actor ~= "owner" then
		return iq_error(stanza, "405", "not-allowed", "Only the owner gives or takes moderator rights");
	end
	local target = request.attr.jid or "";
	local target_bare = jid_bare(target);
	if not target_bare then
		return iq_error(stanza, "400", "jid-malformed", "No member address");
	end
	if target_bare == room.owner then
		return iq_error(stanza, "403", "forbidden", "The owner keeps the room");
	end
	local revoke = request.attr.type == "remove";
	local present = sessions_of(room, target);
	if request.name == "moderator" then
		room.moderators[target_bare] = (not revoke) or nil;
		for _, member in ipairs(present) do broadcast(room, presence_of(room, member, true)); end
	elseif request.name == "kick" then
		if #present == 0 then
			return iq_error(stanza, "404", "item-not-found", "Not in the room");
		end
		take_out(room, present, "kicked");
	elseif revoke then -- allow a banned user back: the banned row goes away
		room.banned[target_bare] = nil;
		broadcast(room, push(room.name):tag("unavailable", { jid = target }):up());
	else
		room.banned[target_bare] = true;
		take_out(room, present, "banned");
	end
	return iq_result(stanza);
end

local function handle_iq(session, stanza)
	local group = stanza.tags[1];
	local kind = stanza.attr.type;
	if kind == "get" then
		return handlers.list(session, stanza, group);
	elseif kind == "remove" then
		return handlers.delete(session, stanza, group);
	elseif kind ~= "set" then
		return nil; -- a stray answer
	end
	if group.attr.id == nil and group:get_child("name") then
		return handlers.create(session, stanza, group);
	end
	local room = rooms[group.attr.id or ""];
	if not room then
		return iq_error(stanza, "404", "item-not-found", "No such room");
	end
	local request = group.tags[1];
	if not request then
		return iq_error(stanza, "400", "bad-request", "Nothing asked");
	end
	if request.name == "subscribe" or request.name == "unsubscribe" or request.name == "invite" then
		return handlers[request.name](session, stanza, room, request);
	elseif role_changes[request.name] then
		return handlers.role(session, stanza, room, request);
	end
	return iq_error(stanza, "400", "bad-request", "Unknown request " .. request.name);
end

local function handle_line(session, group)
	local room = rooms[group.attr.id or ""];
	local line = group:get_child("message");
	if not room or not line or not room.members[session.full_jid] then
		module:log("debug", "room line from %s dropped", session.full_jid);
		return;
	end
	local out = push(room.name):tag("message", { from = session.full_jid, nickcolor = line.attr.nickcolor })
		:text(leading_text(line));
	local recipients = line:get_child("recipients");
	local targets = {};
	if recipients then
		out:tag("recipients");
		for item in recipients:childtags() do
			if item.attr.jid then
				out:tag("item", { jid = item.attr.jid }):up();
				for _, member in ipairs(sessions_of(room, item.attr.jid)) do
					if item.attr.jid == member.jid or item.attr.jid == member.bare then targets[member.jid] = true; end
				end
			end
		end
		out:up();
		targets[session.full_jid] = true;
		for _, full in ipairs(room.order) do
			if targets[full] then send_to(full, out); end
		end
	else
		broadcast(room, out);
	end
end

local function incoming(stanza, session)
	if session.type ~= "c2s" or session.host ~= host or not session.full_jid or not st.is_stanza(stanza) then
		return stanza;
	end
	if is_group(stanza) and stanza.attr.xmlns == nil then
		handle_line(session, stanza);
		return nil;
	end
	if stanza.name == "iq" and stanza.attr.xmlns == nil and (stanza.attr.to == nil or stanza.attr.to == host)
		and #stanza.tags == 1 and is_group(stanza.tags[1]) then
		local reply = handle_iq(session, stanza);
		if reply then session.send(reply); end
		return nil;
	end
	return stanza;
end

local function install(session)
	filters.add_filter(session, "stanzas/in", incoming, 100);
end

filters.add_filter_hook(install);
-- Sessions opened before the module was loaded get the filter too.
for _, session in pairs(prosody.full_sessions) do install(session); end

function module.unload()
	filters.remove_filter_hook(install);
	for _, session in pairs(prosody.full_sessions) do filters.remove_filter(session, "stanzas/in", incoming); end
end

-- A member whose session ends has left every room.
module:hook("resource-unbind", function(event)
	local full = event.session.full_jid;
	for _, room in pairs(rooms) do
		local member = room.members[full];
		if member then take_out(room, { member }); end
	end
end);

#pragma once

// The kinds of group rows of the contact list. Online and Offline rows live
// as long as their profile; the others go when their last row leaves.
enum GROUP_KIND {
    GroupOnline = 1,
    GroupOffline = 2,
    GroupNotInList = 3,
    GroupNeedAuthorization = 4,
    GroupAgents = 5,
    // A named group under Online or Offline; also the optional account row.
    GroupNamed = 6,
    GroupChatRooms = 7,
};

#pragma once
// The real program is meant to run as an operator of the group "oven", never as root.

// Shows one message box explaining how to run the program as an operator when the
// effective user id is 0; nothing otherwise.
void WarnWhenRoot(unsigned effectiveUid);

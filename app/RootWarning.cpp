/*
 * Turns the user id handed in by its caller into at most one message box, which tells why files
 * saved by root hinder the operators.
 */
#include "app/RootWarning.h"

#include "platform/MessagePresenter.h"

void WarnWhenRoot(unsigned effectiveUid) {
  // Any id but 0 ends here without a box.
  if (effectiveUid != 0) return;
  ShowMessage(QStringLiteral("The oven controller has been started as root.\n\n"
                             "Run it as an ordinary operator who is a member of the group \"oven\": that group "
                             "reaches the boards, and files saved by root (the setup, logs) cannot be changed by "
                             "the operators afterwards. Add an operator with \"adduser <name> oven\", log in "
                             "again as that operator and start the oven controller from the menu."),
              QStringLiteral("Warning"), MessageIcon::Information);
}

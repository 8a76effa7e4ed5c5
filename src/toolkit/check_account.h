#pragma once
// The account a check runs as. `vorantis-check --user USER` judges a door directory as the
// callers' account runs the door: it becomes that account (its groups as at login, its group and
// user id) before it reads anything, so that the kernel answers every question (may this log be
// appended to or created, may this screen be read) as it answers the door's, access lists and
// all.
#include <sys/types.h>

#include <optional>
#include <string>

struct CheckAccount {
  std::string name;  // as its passwd entry has it
  uid_t uid = 0;
  gid_t gid = 0;
};

// The account `user` names (a name, or a user id that has a passwd entry); nothing, with `why`,
// when there is none.
std::optional<CheckAccount> findCheckAccount(const std::string& user, std::string& why);

// Becomes `account` for good: its supplementary groups (initgroups), then its group and its user
// id, real, effective and saved alike, so that no step can be undone. Nothing changes when the
// process is that account already. False, with `why`, when the kernel refuses (only root may
// become another account) or a step does not hold.
bool becomeCheckAccount(const CheckAccount& account, std::string& why);

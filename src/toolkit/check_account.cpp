/*
 * Resolves a user to a passwd entry and switches the whole process to that account. The
 * CheckAccount that findCheckAccount returns is what becomeCheckAccount takes; both explain a
 * failure in `why`. After the switch the ids are read back rather than trusting the calls' results
 * alone.
 */
#include "toolkit/check_account.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

// Stricter than std::stoul, which would also take leading spaces or a sign; empty text is not a
// number.
bool allDigits(const std::string& text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The passwd entry for the name, or else for the number the text is.
std::optional<CheckAccount> lookUp(const std::string& user, int& err) {
  // The entry's strings point into this buffer, so the name is copied into the result before it
  // goes away.
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  for (;;) {
    err = ::getpwnam_r(user.c_str(), &entry, buffer.data(), buffer.size(), &found);
    // Ten digits at most, so up to 9999999999; the range test below then drops a number too large
    // for uid_t.
    if (err == 0 && found == nullptr && allDigits(user) && user.size() < 11) {
      const unsigned long number = std::stoul(user);
      if (number <= static_cast<unsigned long>(static_cast<uid_t>(-1)))
        err = ::getpwuid_r(static_cast<uid_t>(number), &entry, buffer.data(), buffer.size(), &found);
    }
    // ERANGE means the buffer was too small: it doubles, 16384 to 32768, and the lookup starts
    // over with the name.
    if (err != ERANGE) break;
    buffer.resize(buffer.size() * 2);
  }
  if (err != 0 || found == nullptr) return std::nullopt;
  return CheckAccount{found->pw_name, found->pw_uid, found->pw_gid};
}

}  // namespace

std::optional<CheckAccount> findCheckAccount(const std::string& user, std::string& why) {
  int err = 0;
  std::optional<CheckAccount> account = lookUp(user, err);
  // A zero err means the lookup worked but found no entry.
  if (!account) why = err == 0 ? "no such user" : std::strerror(err);
  return account;
}

bool becomeCheckAccount(const CheckAccount& account, std::string& why) {
  uid_t ruid, euid, suid;
  gid_t rgid, egid, sgid;
  const auto holds = [&] {
    return ::getresuid(&ruid, &euid, &suid) == 0 && ::getresgid(&rgid, &egid, &sgid) == 0 && ruid == account.uid &&
           euid == account.uid && suid == account.uid && rgid == account.gid && egid == account.gid &&
           sgid == account.gid;
  };
  if (holds()) return true;
  // The groups first, while the process may still set them; the user id last.
  if (::initgroups(account.name.c_str(), account.gid) != 0 || ::setresgid(account.gid, account.gid, account.gid) != 0 ||
      ::setresuid(account.uid, account.uid, account.uid) != 0) {
    // Saved at once, since later calls may change errno.
    const int err = errno;
    why = std::strerror(err);
    if (err == EPERM) why += ": only root can check as another account";
    return false;
  }
  // No way back: a process that could become root again has not left it.
  if (!holds() || (account.uid != 0 && ::setuid(0) == 0)) {
    // The setuid(0) probe is left out for uid 0, where it would succeed anyway.
    why = "the account's ids did not hold";
    return false;
  }
  return true;
}

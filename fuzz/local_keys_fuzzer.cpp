// Keys from the operator's terminal, as characters and as curses key numbers, decoded and handed
// to the console's keyboard: a plain key comes back as its one code (never 0, which would start an
// extended key), an extended key as 0 and its scan code, a key DOS did not have as nothing, and
// Ctrl-Break ends the run with 255 at the next key read.
#include <cstring>
#include <deque>

#include "common/exit_code.h"
#include "display/console.h"
#include "display/key_decoder.h"
#include "fuzz_support.h"
#include "support/fake_os.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FakeOs fake;  // an empty key test idles: on this clock it costs nothing
  resetConsole();
  std::deque<int> expected;
  bool breakSeen = false;
  // No more keys than the keyboard queue holds (128 codes), so that none is dropped.
  for (std::size_t i = 0; i + 5 <= size && !breakSeen && expected.size() <= 126; i += 5) {
    std::uint32_t value = 0;
    std::memcpy(&value, data + i + 1, sizeof value);
    const bool function = data[i] & 1;
    const DosKey key = function ? decodeFunctionKey(static_cast<int>(value & 0xFFFF))
                                : decodeTypedCharacter(static_cast<char32_t>(value % 0x110000));
    switch (key.kind) {
      case DosKey::Kind::Plain:
        require(key.code != 0, "a plain key is never 0");
        expected.push_back(key.code);
        break;
      case DosKey::Kind::Extended:
        expected.push_back(0);
        expected.push_back(key.code);
        break;
      case DosKey::Kind::Break:
        breakSeen = true;
        break;
      case DosKey::Kind::None:
        break;
    }
    deliverKey(key);
  }
  if (breakSeen) {
    require(keyWaiting(), "a break makes a key wait");
    try {
      nextKey();
      require(false, "a break ends the run at the next key read");
    } catch (const RunEnded& ended) {
      require(ended.code == ExitCode::Break, "a break ends with 255");
    }
    resetConsole();
    return 0;
  }
  while (!expected.empty() && keyWaiting()) {
    require(nextKey() == expected.front(), "keys come back in order, as decoded");
    expected.pop_front();
  }
  require(!keyWaiting(), "no key more than was typed");
  require(expected.empty(), "every key typed comes back");
  return 0;
}

#pragma once
// Databases the engine itself has encrypted, with the tests' own crypt plugin (a fixed XOR key,
// no key holder) registered in a private engine configuration: the installed one stays as it is.

#include <cstddef>
#include <cstdint>
#include <string>

namespace morvane::test {

// The name the plugin registers; the engine writes it into the header.
inline constexpr const char* kTestCryptPlugin = "MorvaneTestCrypt";
inline constexpr uint8_t kTestCryptKey[] = {0x5A, 0xC3, 0x96, 0x3C, 0xA5, 0x69, 0x0F, 0xF0};

// The plugin's cipher, both ways. The engine hands it the page after the 16-byte page header,
// so the key restarts at byte 16 of each page; from and to may be the same.
inline void TestCryptXor(const uint8_t* from, uint8_t* to, size_t length) {
    for (size_t i = 0; i < length; ++i)
        to[i] = from[i] ^ kTestCryptKey[i % sizeof(kTestCryptKey)];
}

// Empty when the plugin was built and the engine encrypts with it; else why not (tests skip).
std::string CryptUnavailable();
// Runs a script through isql-fb in embedded mode with the private configuration, so it can
// create, connect to and read encrypted databases; returns everything it printed.
std::string RunIsqlWithCrypt(const std::string& script);
// Encrypts a database made by the caller and waits until the engine has done every page.
// halfDone ends the engine abruptly part-way instead, as a crash would: the header keeps its
// crypt-in-progress flag, the data pages before the middle one are encrypted and the rest are
// not. Opening that file with the engine again resumes the encryption: copy it first.
// Returns what the tools printed, and the header's state when it is not the one asked for.
std::string EncryptDatabase(const std::string& path, bool halfDone);

// While alive, every engine tool this process runs uses the private configuration, so helpers
// that know nothing of encryption (RunIsqlOn, EngineRows) read encrypted databases too.
class TCryptEngineScope {
  public:
    TCryptEngineScope();
    ~TCryptEngineScope();
    TCryptEngineScope(const TCryptEngineScope&) = delete;
    TCryptEngineScope& operator=(const TCryptEngineScope&) = delete;

  private:
    bool FHadOld = false;
    std::string FOld;
};

} // namespace morvane::test

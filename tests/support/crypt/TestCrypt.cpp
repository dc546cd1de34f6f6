// A database crypt plugin for the tests: XOR with a fixed built-in key, no key holder. It only
// has to be reversible and leave encrypted pages unreadable as plain.

#include "../Encrypted.h"

#include <firebird/Interface.h>

#include <atomic>
#include <cstdlib>
#include <unistd.h>

using namespace Firebird;

namespace {

// With MORVANE_TEST_CRYPT_EXIT_AFTER=N in the environment the process ends abruptly when asked
// for page N+1, as a crash would: the encryption stops half-way at a point the caller chose.
std::atomic<long> pagesEncrypted{0};

void CountPage() {
    static const char* limit = std::getenv("MORVANE_TEST_CRYPT_EXIT_AFTER");
    if (limit && ++pagesEncrypted > std::atol(limit)) _exit(7);
}

class TCrypt : public IDbCryptPluginImpl<TCrypt, CheckStatusWrapper> {
  public:
    void setKey(CheckStatusWrapper*, unsigned, IKeyHolderPlugin**, const char*) override {}
    void setInfo(CheckStatusWrapper*, IDbCryptInfo*) override {}
    void encrypt(CheckStatusWrapper*, unsigned length, const void* from, void* to) override {
        // The engine also encrypts short strings for its header checksums; pages are never that small.
        if (length >= 1000) CountPage();
        morvane::test::TestCryptXor(static_cast<const uint8_t*>(from), static_cast<uint8_t*>(to), length);
    }
    void decrypt(CheckStatusWrapper*, unsigned length, const void* from, void* to) override {
        morvane::test::TestCryptXor(static_cast<const uint8_t*>(from), static_cast<uint8_t*>(to), length);
    }

    void addRef() override { ++FRefs; }
    int release() override {
        if (--FRefs != 0) return 1;
        delete this;
        return 0;
    }
    void setOwner(IReferenceCounted* owner) override { FOwner = owner; }
    IReferenceCounted* getOwner() override { return FOwner; }

  private:
    std::atomic<int> FRefs{0};
    IReferenceCounted* FOwner = nullptr;
};

class TFactory : public IPluginFactoryImpl<TFactory, CheckStatusWrapper> {
  public:
    IPluginBase* createPlugin(CheckStatusWrapper*, IPluginConfig*) override {
        auto* p = new TCrypt;
        p->addRef();
        return p;
    }
};

// Lets the plugin manager tell the module it is being unloaded.
class TModule : public IPluginModuleImpl<TModule, CheckStatusWrapper> {
  public:
    IPluginManager* Manager = nullptr;
    ~TModule() {
        if (Manager) Manager->unregisterModule(this);
    }
    void doClean() override { Manager = nullptr; }
    void threadDetach() override {}
};

TFactory factory;
TModule module;

} // namespace

extern "C" FB_DLL_EXPORT void FB_PLUGIN_ENTRY_POINT(IMaster* master) {
    IPluginManager* manager = master->getPluginManager();
    module.Manager = manager;
    manager->registerModule(&module);
    manager->registerPluginFactory(IPluginManager::TYPE_DB_CRYPT, morvane::test::kTestCryptPlugin, &factory);
}

#include "support/TestFileEnvironment.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Registry {
    std::vector<std::unique_ptr<::testing::Environment>> owned;
    // Which file uses which environment, in the order of registration.
    std::vector<std::pair<std::string, ::testing::Environment*>> uses;
    // Set up at present, in the order they were set up.
    std::vector<::testing::Environment*> active;

    std::vector<::testing::Environment*> usedBy(const char* file) const {
        std::vector<::testing::Environment*> out;
        for (const auto& [name, environment] : uses) {
            if (name == file && std::find(out.begin(), out.end(), environment) == out.end())
                out.push_back(environment);
        }
        return out;
    }
};

Registry& registry() {
    // Never destroyed: the listener reaches it until gtest's own objects go at the end of the process.
    static Registry* instance = new Registry();
    return *instance;
}

// Switches the environments at each test start to those of the test's file.
class Switcher : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo& test) override {
        Registry& r = registry();
        const std::vector<::testing::Environment*> wanted = r.usedBy(test.file());
        tearDownWhile([&](::testing::Environment* e) {
            return std::find(wanted.begin(), wanted.end(), e) == wanted.end();
        });
        for (::testing::Environment* environment : wanted) {
            if (std::find(r.active.begin(), r.active.end(), environment) != r.active.end()) continue;
            r.active.push_back(environment);
            environment->SetUp();
        }
    }
    void OnTestIterationEnd(const ::testing::UnitTest&, int) override {
        tearDownWhile([](::testing::Environment*) { return true; });
    }
    void OnTestProgramEnd(const ::testing::UnitTest&) override { registry().owned.clear(); }

private:
    // Tears down, newest first, the active environments the predicate selects.
    template <class Predicate> static void tearDownWhile(Predicate unwanted) {
        Registry& r = registry();
        for (auto it = r.active.size(); it-- > 0;) {
            ::testing::Environment* environment = r.active[it];
            if (!unwanted(environment)) continue;
            r.active.erase(r.active.begin() + std::ptrdiff_t(it));
            environment->TearDown();
        }
    }
};

} // namespace

::testing::Environment* QRV_TestFileEnvironment::Adopt(::testing::Environment* environment) {
    Registry& r = registry();
    if (r.owned.empty()) ::testing::UnitTest::GetInstance()->listeners().Append(new Switcher);
    r.owned.emplace_back(environment);
    return environment;
}

void QRV_TestFileEnvironment::Register(const char* file, ::testing::Environment* environment) {
    registry().uses.emplace_back(file, environment);
}

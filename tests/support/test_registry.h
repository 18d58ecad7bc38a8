#pragma once
// Several QtTest classes share one executable per area: each test file registers its class
// with KELMO_TEST(Class) and the shared main runs them all (or those named on the command line).
#include <QObject>
#include <functional>
#include <memory>
#include <vector>

namespace testing_support {

struct RegisteredTest {
    const char* name;
    std::function<std::unique_ptr<QObject>()> make;
};

std::vector<RegisteredTest>& registeredTests();

struct TestRegistrar {
    TestRegistrar(const char* name, std::function<std::unique_ptr<QObject>()> make)
    {
        registeredTests().push_back({name, std::move(make)});
    }
};

} // namespace testing_support

#define KELMO_TEST(Class)                                                                          \
    static ::testing_support::TestRegistrar kelmoTestRegistrar_##Class(                           \
        #Class, [] { return std::unique_ptr<QObject>(new Class); });

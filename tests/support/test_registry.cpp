/*
 * Keeps the test list in a function-local static, built on first use, so registrars in any file
 * can add during static initialisation.
 */
#include "test_registry.h"

namespace testing_support {

std::vector<RegisteredTest>& registeredTests()
{
    static std::vector<RegisteredTest> tests;
    return tests;
}

} // namespace testing_support

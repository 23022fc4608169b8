// The main of every GoogleTest program: see TestEnvironment.h.
#include "tests/support/TestEnvironment.h"

int main(int argc, char** argv) {
    return qora::test::runAllTests(argc, argv);
}

// Linked into every QtTest program: the fixtures change the environment through Qt's own
// functions, which take the lock the test watchdog's reads take.
#include <QByteArray>
#include <QtGlobal>

#include "tests/support/TestEnvironment.h"

namespace {

const bool g_installed = [] {
    qora::test::installEnvSetters({[](const char* name, const char* value) { qputenv(name, QByteArray(value)); },
                                   [](const char* name) { qunsetenv(name); }});
    return true;
}();

}  // namespace

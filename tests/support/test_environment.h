// Defaults every test program runs under unless the caller set them: headless, English, and the
// folder where the built programs are.
#pragma once

#include <QByteArray>
#include <QtGlobal>

inline void SetTestEnvironment() {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!qEnvironmentVariableIsSet("KM17_LANG")) qputenv("KM17_LANG", "EN");
#ifdef KM17_TEST_BIN_DIR
    if (!qEnvironmentVariableIsSet("KM17_BIN_DIR")) qputenv("KM17_BIN_DIR", KM17_TEST_BIN_DIR);
#endif
}

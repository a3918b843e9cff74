// main() for tests that need Qt: a QApplication (offscreen unless the
// environment says otherwise) around the GoogleTest run.
#include <gtest/gtest.h>

#include <QApplication>
#include <QThreadPool>

#include <cstdio>
#include <string>
#include <unistd.h>

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Screens that host ctrlSensor get a reader of their own: libfprint's
  // virtual reader on a socket named for this process.
  static std::string socket;
  if (qEnvironmentVariableIsSet("TALVENOX_TEST_VIRTUAL_READER") && qEnvironmentVariableIsEmpty("FP_VIRTUAL_IMAGE")) {
    socket = "/tmp/tvx-test-reader-" + std::to_string(getpid()) + ".sock";
    qputenv("FP_VIRTUAL_IMAGE", socket.c_str());
  }
  int rc = 0;
  {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    rc = RUN_ALL_TESTS();
    // Image conversions run on Qt's pool threads; they are joined here, so
    // that none is still ending while the process exits and the leak check
    // runs (a thread's data freed or not by then made that check flaky).
    QThreadPool::globalInstance()->waitForDone();
  }
  if (!socket.empty()) ::unlink(socket.c_str());
  return rc;
}

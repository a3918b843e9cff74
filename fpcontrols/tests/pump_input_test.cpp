// On a real X server: what a person types or clicks while a control pumps in
// the middle of a touch, a load or a deletion waits until that operation is
// done, then arrives in order. (The offscreen platform delivers test input at
// once, so this runs under Xvfb.)
#include "control_support.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTest>
#include <QThread>

#include "x_keyboard.h"

#include <gtest/gtest.h>

TEST(Pump, InputWaitsForTheOperationAndArrivesAfterItInOrder) {
  ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "run under an X server";
  QLineEdit edit;
  edit.show();
  edit.activateWindow();
  edit.setFocus();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&edit));
  ASSERT_TRUE(typeOnServer(edit.winId(), "abc"));
  // Give the X connection's reader time to queue the keys on our side.
  QThread::msleep(300);

  for (int i = 0; i < 5; ++i) dactilox::pump();
  EXPECT_EQ(edit.text(), QString()) << "typed into the screen while the operation ran";

  QElapsedTimer t;
  t.start();
  while (edit.text().size() < 3 && t.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_EQ(edit.text(), QStringLiteral("abc")) << "the keys arrive afterwards, none lost, in order";
}

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

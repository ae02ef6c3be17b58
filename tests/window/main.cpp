// The window tests drive the real main window; they need one QApplication for the process.
// The platform is the one the environment names (scripts/with-desktop gives an X server).
#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}

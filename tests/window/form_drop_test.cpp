// Drops onto the real main window, delivered by Qt as the platform delivers them: they fill
// the playlist, wherever over the window they land.
#include <QDropEvent>
#include <QMimeData>
#include <QWindow>
#include <QUrl>
#include <filesystem>

#include "FormFixture.h"

using namespace testsupport;

namespace {

class FormDropTest : public FormTest {
protected:
    void SetUp() override
    {
        QD_DragInitialization();
        FormTest::SetUp();
        // The fifth step of FormCreate, without the rest of start-up.
        form->QD_Drag1->RegisterWindow(form.get());
        form->winId();
    }
    void TearDown() override
    {
        FormTest::TearDown();
        QD_DragFinalization();
    }

    // Enter, move and drop at `pos`, as the platform hands them to the window; returns
    // whether the drop was accepted as a copy.
    bool dropAt(QPoint pos, const QMimeData &mime)
    {
        QWindow *window = form->windowHandle();
        const Qt::DropActions possible = Qt::CopyAction | Qt::MoveAction;
        QDragEnterEvent enter(pos, possible, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &enter);
        QDragMoveEvent move(pos, possible, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &move);
        QDropEvent drop(QPointF(pos), possible, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &drop);
        return drop.isAccepted() && drop.dropAction() == Qt::CopyAction;
    }

    static QByteArray uriList(const QStringList &paths)
    {
        QByteArray out;
        for (const QString &p : paths)
            out += QUrl::fromLocalFile(p).toEncoded() + "\r\n";
        return out;
    }
};

} // namespace

TEST_F(FormDropTest, DroppedFoldersAndFilesFillThePlaylistOverAnyControl)
{
    TempDir dir;
    const std::string music = dir / "음악";
    for (const char *f : {"b.MP3", "a.mp3", "c.txt", "sub/d.mp3", "sub/e.wav"}) {
        std::filesystem::create_directories(std::filesystem::path(music + "/" + f).parent_path());
        writeFile(music + "/" + f, "x");
    }
    writeFile(dir / "single.wav", "x");
    const QString m = QString::fromStdString(music);
    const QString single = QString::fromStdString(dir / "single.wav");

    QMimeData files;
    files.setData("text/uri-list", uriList({m, single, "/no/such/file.mp3"}));
    EXPECT_TRUE(dropAt(form->ListBox1->geometry().center(), files));
    const QStringList afterFiles = {m + "/a.mp3", m + "/b.MP3", m + "/sub/d.mp3", single, "/no/such/file.mp3"};
    EXPECT_EQ(playlist(), afterFiles);

    // A browser's link over the search box goes into the playlist, not into the box.
    const QString searchText = form->txtFind->text();
    QMimeData link;
    const QString url = QStringLiteral("https://example.com/곡.mp3");
    const QString moz = url + QStringLiteral("\n제목");
    link.setData("text/x-moz-url", QByteArray(reinterpret_cast<const char *>(moz.utf16()), moz.size() * 2));
    link.setData("text/plain", url.toUtf8());
    EXPECT_TRUE(dropAt(form->txtFind->geometry().center(), link));
    EXPECT_EQ(playlist(), afterFiles + QStringList{url});
    EXPECT_EQ(form->txtFind->text(), searchText);

    // Text alone is no drop at all.
    QMimeData text;
    text.setText("hello");
    EXPECT_FALSE(dropAt(form->txtFind->geometry().center(), text));
    EXPECT_EQ(playlist().size(), afterFiles.size() + 1);
    EXPECT_TRUE(boxes.empty());
}

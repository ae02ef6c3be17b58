// A fresh main window for each test, with the message boxes recorded instead of shown.
#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

#include "TestSupport.h"
#include "Unit1.h"
#include "platform/Application.h"

// The form is rebuilt for every test, while the stream handle, the playing flag and the form
// pointer are globals, so they are reset on both sides of a test.
class FormTest : public testing::Test {
protected:
    void SetUp() override
    {
        Application::SetTitle(QStringLiteral("Tavik's MP3 Player"));
        // The sink captures this fixture, so it must be withdrawn before the fixture is destroyed.
        Application::SetBoxSink([this](const Application::Box &box) { boxes.push_back(box); });
        // The tables are filled once per process; later tests find them ready.
        if (InitialJamo.isEmpty())
            Unit1Initialization();
        CurrentStream = 0;
        Playing = false;
        form = std::make_unique<TForm1>();
        Form1 = form.get();
    }

    void TearDown() override
    {
        // The form goes first: Form1 still points at it during its destruction, and a box raised
        // then is still recorded.
        form.reset();
        Form1 = nullptr;
        CurrentStream = 0;
        Playing = false;
        Application::SetBoxSink({});
    }

    // Texts of the recorded boxes, in order.
    std::vector<QString> boxTexts() const
    {
        std::vector<QString> texts;
        for (const auto &b : boxes)
            texts.push_back(b.text);
        return texts;
    }

    QStringList playlist() const { return form->ListBox1->Items().List(); }
    QStringList bag() const { return form->lstRnd->Items().List(); }
    QStringList results() const { return form->lstFind->Items().List(); }

    static void processEvents(int ms = 0)
    {
        QCoreApplication::processEvents(QEventLoop::AllEvents, ms);
    }

    std::vector<Application::Box> boxes;
    std::unique_ptr<TForm1> form;
};

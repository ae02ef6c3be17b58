#pragma once
#include <QWidget>
class TForm1 : public QWidget {
public:
    TForm1();
};

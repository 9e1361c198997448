// Writes the program's icon as PNG files of the sizes a desktop menu asks for, from the same
// drawing the window uses: make_icons DIR writes DIR/16.png, DIR/24.png, ... DIR/256.png.
#include <QGuiApplication>
#include <QIcon>
#include <QPixmap>
#include <cstdio>
#include <string>

#include "ui/qt/qt_backend.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_icons DIR\n");
        return 64;
    }
    int qtArgc = 1;
    QGuiApplication app(qtArgc, argv);
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        std::string path = std::string(argv[1]) + "/" + std::to_string(size) + ".png";
        if (!ui::applicationIcon().pixmap(size, size).save(QString::fromStdString(path), "PNG")) {
            std::fprintf(stderr, "make_icons: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}

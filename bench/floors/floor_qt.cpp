// CPU floor for the window: a bare Qt Widgets program that moves a 14×14
// picture one pixel every 5 ms over the program's backdrop, back and forth
// along one 100-pixel grid step, painting after every move (what a plain
// Qt program does). Nothing else runs.
//   floor_qt RESOURCES_DIR SECONDS
#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

namespace {

class Picture : public QWidget {
public:
    Picture(const QPixmap& p, QWidget* parent) : QWidget(parent), pixmap_(p) {
        setAttribute(Qt::WA_TranslucentBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).drawPixmap(rect(), pixmap_); }

private:
    QPixmap pixmap_;
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 3) return 2;
    const QString dir = QString::fromLocal8Bit(argv[1]);
    const int ms = int(QString::fromLocal8Bit(argv[2]).toDouble() * 1000);

    QWidget window;
    window.setFixedSize(1100, 900);
    Picture backdrop(QPixmap(dir + "/pictures/leiterplatte3.png"), &window);
    backdrop.setGeometry(0, 0, 1100, 900);
    Picture cursor(QPixmap(dir + "/pictures/red.png"), &window);
    cursor.setGeometry(587, 38, 14, 14);
    window.show();

    int step = -1, travelled = 0;
    QTimer mover;
    mover.setTimerType(Qt::PreciseTimer);
    QObject::connect(&mover, &QTimer::timeout, [&] {
        cursor.move(cursor.x() + step, cursor.y());
        if (++travelled == 100) {
            travelled = 0;
            step = -step;
        }
    });
    mover.start(5);
    QTimer::singleShot(ms, &app, &QApplication::quit);
    return app.exec();
}

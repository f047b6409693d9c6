// bench_client_bare
//
// The start-up baseline of bench_client: the barest Qt widgets program, one
// empty window shown until it is killed.

#include <QApplication>
#include <QWidget>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(320, 240);
    window.show();
    return app.exec();
}

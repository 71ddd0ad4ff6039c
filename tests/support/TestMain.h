#pragma once

#if defined(QT_WIDGETS_LIB)
#include <QApplication>
using QorvelTestApp = QApplication;
#elif defined(QT_GUI_LIB)
#include <QGuiApplication>
using QorvelTestApp = QGuiApplication; // painting needs fonts
#else
#include <QCoreApplication>
using QorvelTestApp = QCoreApplication;
#endif
#include <QMetaMethod>
#include <QTest>
#include <cstdio>
#include <exception>

// A test main like QTEST_MAIN, except that an unexpected exception (a DbError from a statement that should
// have run) fails its test function with the error's text and the run goes on with the next function,
// instead of aborting the whole binary. Each test function runs in a qExec of its own; functions named on
// the command line run as QTest would run them.
namespace qorveltest {

inline int runEachFunction(QObject &tests, int argc, char **argv)
{
    const auto guarded = [&](const QStringList &args, const char *what) {
        try {
            return QTest::qExec(&tests, args);
        } catch (const std::exception &e) {
            std::fprintf(stdout, "FAIL!  : %s::%s unexpected error: %s\n", tests.metaObject()->className(), what, e.what());
            return 1;
        }
    };
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    if (argc > 1)
        return guarded(args, "(selected)") != 0 ? 1 : 0;
    int failed = 0;
    const QMetaObject *mo = tests.metaObject();
    for (int i = mo->methodOffset(); i < mo->methodCount(); ++i) {
        const QMetaMethod m = mo->method(i);
        const QByteArray name = m.name();
        if (m.methodType() != QMetaMethod::Slot || m.access() != QMetaMethod::Private || m.parameterCount() != 0 ||
            name.endsWith("_data") || name == "initTestCase" || name == "cleanupTestCase" || name == "init" ||
            name == "cleanup")
            continue;
        failed += guarded({args.value(0), QString::fromLatin1(name)}, name.constData()) != 0 ? 1 : 0;
    }
    return failed != 0 ? 1 : 0;
}

} // namespace qorveltest

#define QORVEL_TEST_MAIN(TestObject)                                                                               \
    int main(int argc, char **argv)                                                                                \
    {                                                                                                              \
        QorvelTestApp app(argc, argv);                                                                             \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                                   \
        TestObject tests;                                                                                          \
        return qorveltest::runEachFunction(tests, argc, argv);                                                     \
    }

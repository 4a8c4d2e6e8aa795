// Headers that most translation units of a target parse, precompiled once per target when the build
// compiles every file on its own (OMBRELUX_PCH, which CI's sanitizer build turns on). Only library and
// framework headers belong here: a missing include of the project's own headers still fails such a
// build, which is what it is for. Each group is taken only where the target can see it (Qt's module
// folders are on a target's include path only when it links the module).
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#if __has_include(<QString>)
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#endif

#if __has_include(<QWidget>)
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QWidget>
#endif

#if defined(OMBRELUX_PCH_GTEST)
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#endif

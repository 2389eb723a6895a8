#pragma once
// Helpers for the tests of stored constraints, relations and views: a manager holding every
// class with set and with default values, a text dump of everything they store, and saving and
// loading through either storage format.
#include <QByteArray>
#include <QString>
#include <functional>
#include <ostream>

#include "KdDsTestFixture.h"
#include "KdDsViews.h"

// The storage formats a tree goes through.
enum class TKdTestFormat { Binary, XML };
const char* KdViewsTest_FormatName(TKdTestFormat AFormat);
inline void PrintTo(TKdTestFormat AFormat, std::ostream* AOut) {
  *AOut << KdViewsTest_FormatName(AFormat);
}

QByteArray KdViewsTest_Save(TKdTestFormat AFormat, TKdStorableObject& AObject);
void KdViewsTest_Load(TKdTestFormat AFormat, TKdStorableObject& AObject, const QByteArray& ABytes);

// Two tables "Parent" and "Child" with constraints of every class, relations between them, and
// views on "Child" with every mechanism class and aggregates: each class once with values other
// than its defaults and once with its defaults. The first view names a source view that comes
// after it in the list.
void KdViewsTest_FillEveryClass(TKdDsManager& AManager);

// The manager as KdDsTest_Dump gives it, followed by every stored field of the constraints,
// views (with their mechanisms and aggregates) and relations. References are written by name,
// marked "(foreign)" when they point out of the dumped manager.
QString KdViewsTest_Dump(const TKdDsManager& AManager);

// Runs AAction and returns the EKdException message it raised (empty when none).
QString KdViewsTest_ErrorOf(const std::function<void()>& AAction);

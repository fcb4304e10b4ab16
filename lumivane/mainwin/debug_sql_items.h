#pragma once
// The Debug menu's items of the SQL monitor window: a numbered mark among the statements, an
// empty monitor, and the tracer's settings.

class QMenu;
class TDatabus;
class TKestrom;
class TSQLTracer;

/// The bus's SQL tracer (the SQL monitor's bus has one), or null.
TSQLTracer *BusSQLTracer(TDatabus *bus);
/// Adds "SQL Insert Mark", "SQL Monitor Reset" and "SQL Monitor Options" to the Debug menu;
/// they show only in a window whose bus has an SQL tracer.
void AddSQLMonitorItems(TKestrom *window, QMenu *debugMenu);

#pragma once
// Puts the office documents into the program: the spreadsheet table export slot of the
// integration services.

/// Fills the office slots of the integration services (start-up calls it once).
void InstallOfficeServices();

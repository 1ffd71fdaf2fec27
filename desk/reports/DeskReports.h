#pragma once
// Installs the query report window as the report bar's opener and the
// report designer as its designer (system operators only). The program
// start calls install() once, after DeskRights::install().
namespace DeskReports {
void install();
} // namespace DeskReports

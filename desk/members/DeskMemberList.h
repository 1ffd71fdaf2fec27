#pragma once
// The member list (module 2005) in the main window.
namespace DeskMemberList {
void install();
}

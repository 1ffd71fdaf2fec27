#pragma once
// The members area's part of the desk: the member lookup before the member
// modules (3003-3005).
namespace DeskMembers {
void install();
}

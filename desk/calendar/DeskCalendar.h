#pragma once
// The calendar area of the desk: birthday and expiry reminders (3006), the
// appointment list (2008) and due appointments (2009), the start-up
// reminder windows and the perpetual calendar "万年历...".
namespace DeskCalendar {
void install();
}

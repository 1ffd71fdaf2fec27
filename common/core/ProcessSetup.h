#pragma once

// While TZ is unset, glibc reads /etc/localtime again for every local-time
// conversion; every date a server fetch or a desk grid converts pays for it.
// Naming the file once makes the conversions cheap. Call first in main().
void useSystemTimeZoneFile();

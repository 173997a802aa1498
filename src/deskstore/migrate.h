// The row migration of desk_load, exposed for tests and the benchmark: each normalises one list
// under the current address rules and says whether it dropped, merged or rewrote rows in a way
// that calls for an immediate save.
#pragma once
#include "deskstore/desk.h"

namespace ombrix::desk {

// Drops untracked and built-in rows and merges neighbouring rows of the same page. True when the
// number of rows changed.
bool migrate_history(Desk& d);
// Drops blank and duplicate bookmarks and rewrites addresses and titles. True when the count, or
// any url or title, changed.
bool migrate_bookmarks(Desk& d);

}  // namespace ombrix::desk

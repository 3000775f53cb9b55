#include "app/AppDelegate+Norvik.h"

// Linked into the program itself, so that this registration runs before main, as a category's load
// hook does: every application delegate made afterwards gets its push category first.
namespace {
const bool norvikCategoryHooked = (AppDelegate::addCreationHook(AppDelegateNorvik::creationHook()), true);
}

/*
 * Defines the one shared link object, its functions empty until filled.
 */
#include "members/MembersWebLink.h"

TMembersWebLink MembersWebLink;

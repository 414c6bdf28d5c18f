// Which extended attributes of an old file a file that replaces it keeps.
#ifndef YAT_SYSTEM_ATTRIBUTES_H
#define YAT_SYSTEM_ATTRIBUTES_H

// Whether the attribute of this name goes over to the new file: the access control lists
// (system.posix_acl_*) and the user's own (user.*) do; nothing of security.* and
// trusted.* does. A file capability (security.capability) is a privilege, as set-ID bits
// are, and the kernel drops it whenever a file is written; security.ima and
// security.evm vouch for the old bytes; a label (security.selinux, security.SMACK64...)
// may grant a domain of its own to what runs from the file: the new file gets the label
// of a new file in its folder, as cp gives it without --preserve=context.
bool AttributeCarriesOver(const char* name);

#endif

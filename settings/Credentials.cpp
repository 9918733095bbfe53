/*
 * Defines the single login record shared program-wide; both strings start empty.
 */
#include "settings/Credentials.h"

CredentialsRecord Credentials;

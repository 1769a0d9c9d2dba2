#pragma once

class cProtocolItems;

// The protocols a new user starts with: four-view screening with priors
// (the default) and the current four views alone.
void AddDefaultProtocols(cProtocolItems &protocols);

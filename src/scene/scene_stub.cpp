// Placeholder until the scene lands.
#include "scene/scene.h"

void SceneStart() {}
void SceneFrame() {}

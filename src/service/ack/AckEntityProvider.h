#pragma once

#include "service/ack/AckEntity.h"

#include <functional>
#include <memory>

/// Where readers on any thread (the request way lists) find the current
/// host-list entity. The host-list service installs itself here; until then
/// the answer is a new, empty entity, so every host keeps its plain way.
using AckEntityProvider = std::function<std::shared_ptr<const AckEntity>()>;

/// Any thread. An empty function goes back to the empty entity.
void setAckEntityProvider(AckEntityProvider provider);
/// Any thread; never nullptr (a provider that answers nothing counts as empty).
std::shared_ptr<const AckEntity> currentAckEntity();

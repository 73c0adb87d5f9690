/*
 * Connects the start-up's abstract entry points to the concrete procedures, so that whoever
 * schedules them needs to know just the interface. The class stays private to this unit and is
 * reached through the factory at the end.
 */
#include "shell/startup/StandardStartupProcedures.h"

#include "foundation/reactions/ConfigCheckCache.h"
#include "foundation/reactions/ConfigLyricViewProcedure.h"
#include "service/offline/OffLineUpdateProcedure.h"
#include "shell/startup/ListenNetworkProcedure.h"
#include "shell/startup/MainFormProcedure.h"
#include "shell/startup/ManagerProcedure.h"
#include "shell/startup/OpeningSoundProcedure.h"

namespace {

class Standard final : public StartupProcedures {
public:
    Standard(std::shared_ptr<ReactionNeighbours> reactions, std::shared_ptr<StartupNeighbours> neighbours)
        : reactions_(std::move(reactions)), neighbours_(std::move(neighbours)) {}

    void managers() override { ManagerProcedure::run(); }
    // Dereferences the neighbours, so they must not be null by the time this entry runs.
    void mainForm() override { MainFormProcedure::run(*neighbours_); }
    // The procedure object is a temporary that lives for this one call; what lasts between calls
    // is the shared reactions pointer.
    void lyricView() override { ConfigLyricViewProcedure(reactions_).run(); }
    void openingSound() override { OpeningSoundProcedure::run(); }
    // Runs with the default argument, the shared reachability monitor.
    void listenNetwork() override { ListenNetworkProcedure::run(); }
    void checkCache() override { ConfigCheckCache(reactions_).run(); }
    void offlineUpdate() override { OffLineUpdateProcedure::run(); }

private:
    const std::shared_ptr<ReactionNeighbours> reactions_;
    const std::shared_ptr<StartupNeighbours> neighbours_;
};

}  // namespace

std::shared_ptr<StartupProcedures> standardStartupProcedures(std::shared_ptr<ReactionNeighbours> reactions,
                                                             std::shared_ptr<StartupNeighbours> neighbours) {
    return std::make_shared<Standard>(std::move(reactions), std::move(neighbours));
}

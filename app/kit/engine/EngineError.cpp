/*
 * Turns an engine error into one line of text by visiting its variant, with one overload for each
 * case.
 */
#include "app/kit/engine/EngineError.h"

namespace tovra::kit {

QString debugText(const EngineError& error) {
    struct Visitor {
        QString operator()(const EngineError::NotFound& e) const {
            return "notFound(" + e.text + ")";
        }
        QString operator()(const EngineError::Refused& e) const {
            return "refused(" + e.text + ")";
        }
        QString operator()(const EngineError::Failed& e) const {
            // The text goes in last, so a %1 or %2 inside it is kept as it stands.
            return QStringLiteral("failed(%1, %2)").arg(e.status).arg(e.text);
        }
        QString operator()(const EngineError::DiskFull&) const { return "diskFull"; }
    };
    return std::visit(Visitor{}, error.value);
}

}  // namespace tovra::kit

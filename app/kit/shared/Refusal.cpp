#include "app/kit/shared/Refusal.h"

#include "app/kit/shared/L.h"

namespace tovra::kit {

std::optional<QString> refusalReason(const std::optional<EngineError>& error) {
    const auto* refused = error ? error->get<EngineError::Refused>() : nullptr;
    if (!refused)
        return std::nullopt;
    QString s = refused->text.trimmed();
    for (const char* prefix : {"tovra:", "tovra-duplicates:", "plan refused:"})
        if (s.startsWith(QLatin1String(prefix), Qt::CaseInsensitive))
            s = s.mid(qsizetype(qstrlen(prefix))).trimmed();
    for (const char* tail : {", scan again", "; scan again", ", check again", "; check again"})
        if (s.endsWith(QLatin1String(tail), Qt::CaseInsensitive))
            s.chop(qsizetype(qstrlen(tail)));
    while (s.endsWith(u'.') || s.endsWith(u',') || s.endsWith(u';'))
        s.chop(1);
    if (s.isEmpty())
        return std::nullopt;
    s[0] = s[0].toUpper();
    return s + u'.';
}

RefusalCopy refusalCopy(const std::optional<QString>& reason, const QString& expiredDetail) {
    if (!reason)
        return {L::text(QStringLiteral("smart.expired")), expiredDetail};
    return {L::text(QStringLiteral("apply.refused")), *reason};
}

}  // namespace tovra::kit

/*
 * Turns the result of a list's signature check into a JSON object and into a short text for the
 * summary. Both take only the state Verified as success; the object has the same keys in either
 * case, so a reader meets null and not a missing key.
 */
#include "cli/listsignaturejson.h"

#include "cli/jsonschema.h"
#include "engine/system/terminalescape.h"

#include <QJsonValue>

namespace
{

QJsonValue textOrNull(const QString &text)
{
    return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

} // namespace

QJsonObject listSignatureJson(const ListAuthenticity &authenticity)
{
    const bool verified = authenticity.state == ListAuthenticity::Verified;
    QJsonObject object;
    object.insert(QLatin1String(JsonSchema::Key::verified), verified);
    object.insert(QLatin1String(JsonSchema::Key::form),
        authenticity.signatureFile.isEmpty()
            ? QJsonValue(QJsonValue::Null)
            : QJsonValue(QString::fromLatin1(ListAuthenticity::formName(authenticity.form))));
    object.insert(
        QLatin1String(JsonSchema::Key::file), textOrNull(QString::fromLocal8Bit(authenticity.signatureFile)));
    object.insert(QLatin1String(JsonSchema::Key::signer), textOrNull(authenticity.signer));
    object.insert(QLatin1String(JsonSchema::Key::fingerprint),
        textOrNull(QString::fromLatin1(authenticity.fingerprint)));
    // An invalid time would print as an empty string, so it is tested first.
    object.insert(QLatin1String(JsonSchema::Key::signingTime),
        authenticity.signingTime.isValid()
            ? QJsonValue(authenticity.signingTime.toUTC().toString(Qt::ISODate))
            : QJsonValue(QJsonValue::Null));
    // An empty reason stays an empty string here, unlike the texts that pass through textOrNull:
    // null means verified.
    object.insert(QLatin1String(JsonSchema::Key::reason),
        verified ? QJsonValue(QJsonValue::Null) : QJsonValue(QString::fromLocal8Bit(authenticity.reason)));
    return object;
}

QByteArray listSignatureSummary(const ListAuthenticity &authenticity)
{
    if (authenticity.state != ListAuthenticity::Verified)
        return "list not verified";
    // escapedName needs somewhere to put its flag; no marker precedes this text, so the flag is
    // not read.
    bool escaped = false;
    return "list signed by " + escapedName(authenticity.signer.toUtf8(), &escaped);
}

#pragma once

#include "signing/verifiedlist.h"

#include <QJsonObject>

// The JSON report's "listSignature" object: verified, form ("cms", "openpgp"
// or null), file, signer, fingerprint, signingTime (ISO 8601, UTC) and, when
// not verified, reason; what is not known is null.
QJsonObject listSignatureJson(const ListAuthenticity &authenticity);

// The summary line's last part: "list signed by SUBJECT" or "list not verified".
QByteArray listSignatureSummary(const ListAuthenticity &authenticity);

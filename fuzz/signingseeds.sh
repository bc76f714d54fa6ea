#!/bin/sh
# Makes what fuzz_signature checks against, in DIR: the list it verifies
# (list.txt), the certificates it trusts (anchors.pem: a self-signed RSA
# signer and, where Debian's GOST engine loads, a GOST R 34.10-2012 one) and
# the seeds, valid detached CMS signatures of the list, DER and PEM.
# Usage: signingseeds.sh DIR
set -eu
dir=$1
mkdir -p "$dir/seeds"
cd "$dir"
printf '%064d  /usr/bin/true\n%064d  /usr/bin/false\n' 1 2 >list.txt
openssl req -new -x509 -newkey rsa:2048 -nodes -keyout rsa.key -subj "/CN=Fuzz signer rsa" -days 3650 \
    -addext keyUsage=critical,digitalSignature -out rsa.pem 2>/dev/null
cp rsa.pem anchors.pem
for form in DER PEM; do
    openssl cms -sign -binary -in list.txt -signer rsa.pem -inkey rsa.key -outform $form -out seeds/rsa.$form
done
if openssl genpkey -engine gost -algorithm gost2012_256 -pkeyopt paramset:A -out gost.key 2>/dev/null; then
    openssl req -engine gost -new -x509 -key gost.key -md_gost12_256 -subj "/CN=Fuzz signer gost" -days 3650 \
        -addext keyUsage=critical,digitalSignature -out gost.pem 2>/dev/null
    cat gost.pem >>anchors.pem
    for form in DER PEM; do
        openssl cms -engine gost -sign -binary -md md_gost12_256 -in list.txt -signer gost.pem -inkey gost.key \
            -outform $form -out seeds/gost.$form 2>/dev/null
    done
fi

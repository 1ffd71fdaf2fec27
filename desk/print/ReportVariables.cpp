/*
 * Pairs each report variable's name with its text from a TQuoletPublic, in a fixed order, building
 * the list afresh on every call.
 */
#include "ReportVariables.h"

#include "QuoletPublic.h"

namespace ReportVariables {

QList<QPair<QString, QString>> from(const TQuoletPublic& pub)
{
    // Names ending in 1 take the Local fields: CompanyTel1 carries LocalCompanyTel, while
    // CompanyTel carries the field of its own name. Templates refer to these names as spelled
    // here, so renaming one leaves the templates that use it without its text.
    return {
        {QStringLiteral("CompanyName"), pub.CompanyName},
        {QStringLiteral("CompanyAddr"), pub.CompanyAddr},
        {QStringLiteral("CompanyTel"), pub.CompanyTel},
        {QStringLiteral("CompanyFax"), pub.CompanyFax},
        {QStringLiteral("CompanyName1"), pub.LocalCompanyName},
        {QStringLiteral("CompanyAddr1"), pub.LocalCompanyAddr},
        {QStringLiteral("CompanyTel1"), pub.LocalCompanyTel},
        {QStringLiteral("CompanyFax1"), pub.LocalCompanyFax},
        {QStringLiteral("CompanyFMan"), pub.CompanyFMan},
        {QStringLiteral("CompanyPostCode"), pub.CompanyPostCode},
        {QStringLiteral("CompanyCardNo"), pub.CompanyCardNo},
        // The one name with a dot, as the templates have always written it.
        {QStringLiteral("golPub.CompanyBank"), pub.CompanyBank},
        {QStringLiteral("CompanyBankNo"), pub.CompanyBankNo},
        {QStringLiteral("CompanyBankAddr"), pub.CompanyBankAddr},
        {QStringLiteral("CompanyRemark"), pub.CompanyRemark},
        {QStringLiteral("wellcome"), WelcomeText},
    };
}

} // namespace ReportVariables

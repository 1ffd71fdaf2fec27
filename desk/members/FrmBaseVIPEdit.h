#pragma once
// TFrmBaseVIPEdit: creates or edits one member card (MemberAut_ID, -1 for a
// new card), or shows it for reference (ViewOnly). After every save it stays
// open on the next new card. The rules are in MemberCard; this window binds
// them to its controls and opens the prompts, the camera, the photo viewer
// and the member windows of the other areas.
#include "MemberCard.h"
#include "kit/FrmBase.h"

#include <cstdint>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QTabWidget;
class TDataBinder;
class TDBDateEdit;

class TFrmBaseVIPEdit : public TFrmBase {
    Q_OBJECT
public:
    explicit TFrmBaseVIPEdit(QWidget* owner = nullptr);
    ~TFrmBaseVIPEdit() override;

    std::int64_t MemberAut_ID = -1;
    bool ViewOnly = false;

    MemberCard& card() { return *m_card; }

    // The callers' whole use: the editor for a card (-1: a new card), modally
    // through DeskModal::run, freed afterwards.
    static void Run(QWidget* owner, std::int64_t memberAutId, bool viewOnly = false);

    // Identity panel.
    QGroupBox* PTitle;
    QLineEdit* bsSkinDBEdit1;          // P_VIP
    QComboBox* bsSkinDBComboBox1;      // VIPType
    QComboBox* bsSkinDBComboBox2;      // VIPClass
    QComboBox* bsSkinDBComboBox3;      // VIPStatus
    QComboBox* bsSkinDBComboBox4;      // VIPUpgrad
    TDBDateEdit* bsSkinDBDateEdit3;    // JoinDate
    TDBDateEdit* bsSkinDBDateEdit4;    // EndDate
    QCheckBox* bsSkinDBCheckRadioBox1; // isXQ
    QComboBox* bsSkinDBComboBox7;      // EFD
    QLineEdit* bsSkinDBEdit9;          // ResumeVIP
    // Personal data.
    QTabWidget* bsSkinPageControl1;
    QLineEdit* bsSkinDBEdit2;          // VIPName
    QComboBox* bsSkinDBComboBox5;      // VIPSex
    QLineEdit* bsSkinDBEdit3;          // VIPMobile
    QLineEdit* bsSkinDBEdit4;          // VIPTel
    QLineEdit* bsSkinDBEdit6;          // VIPAdress
    QLineEdit* bsSkinDBEdit7;          // VIPWork
    QLineEdit* bsSkinDBEdit8;          // VIPMajor
    TDBDateEdit* bsSkinDBDateEdit1;    // VIPBirthDate
    TDBDateEdit* bsSkinDBDateEdit2;    // VIPNBirthDate
    QComboBox* bsSkinDBComboBox6;      // VIPCardType
    QLineEdit* bsSkinDBEdit5;          // VIPCardNo
    QPlainTextEdit* bsSkinDBMemo1;     // VIPRemark
    // Kind pages.
    QStackedWidget* bsSkinPageControl2;
    QLineEdit* bsSkinDBNumericEdit1;   // Discount
    QLineEdit* bsSkinDBNumericEdit2;   // VIPTimes
    QLineEdit* bsSkinDBNumericEdit3;   // VIPMoney (initial balance)
    QPushButton* bsSkinSpeedButton6;   // top-up
    // Photo.
    QLabel* Image1;
    QWidget* bsSkinPanel2;
    QPushButton* bsSkinSpeedButton1;   // from file
    QPushButton* bsSkinSpeedButton2;   // from camera
    QPushButton* bsSkinSpeedButton3;   // remove
    // Bottom bar.
    QPushButton* sptOK;
    QPushButton* sptClose;
    QPushButton* sptHelp;
    QPushButton* bsSkinSpeedButton4;   // card password
    QPushButton* bsSkinSpeedButton5;   // swipe code
    QPushButton* bsSkinSpeedButton7;   // points
    QPushButton* bsSkinSpeedButton8;   // consumption history
    QPushButton* bsSkinSpeedButton9;   // points exchange
    QPushButton* bsSkinSpeedButton10;  // packages

    void sptOKClick();
    void PhotoFromFileClick();
    void PhotoFromCameraClick();
    void RemovePhotoClick();
    void ViewPhoto();
    void PasswordClick();
    void SwipeCodeClick();
    // The buttons to the member windows (rights first for 3003-3005).
    void OpenMemberWindow(const QString& className, int tag, bool reload);
    // Kind page, initial balance, and the buttons that need a saved card.
    void KindChange();

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    // The card's controls, held while a save's outcome is not known.
    void holdCard(bool on);
    template <class F>
    void guarded(F f);
    void showPhoto();
    // The card as it stands after a save that keeps it in the window.
    void showSavedCard();
    CardLists listsFromBoxes() const;

    std::unique_ptr<MemberCard> m_card;
    TDataBinder* m_binder = nullptr;
    QLabel* m_dbTexts[5] = {};
    bool m_held = false;
};

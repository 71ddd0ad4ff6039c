#pragma once

#include "widgets/WorkForm.h"

#include <memory>

class QPlainTextEdit;
class QDataWidgetMapper;
struct Session;
class TMyDBGrid;
class TableModel;
struct RegisterDef;
class CodeCache;

// A register: one editable grid over one table, read-only for the manager.
class RegisterForm : public WorkForm
{
    Q_OBJECT
public:
    RegisterForm(const RegisterDef &def, const Session &session, QWidget *parent = nullptr);
    TMyDBGrid *grid() const { return m_grid; }
    TableModel *tdMain() const { return m_model; }

private:
    TMyDBGrid *m_grid;
    TableModel *m_model;
};

class TDeptFrm : public RegisterForm
{
    Q_OBJECT
public:
    TDeptFrm(const Session &session, QWidget *parent = nullptr);
};

class TprocessFrm : public RegisterForm
{
    Q_OBJECT
public:
    TprocessFrm(const Session &session, QWidget *parent = nullptr);
};

class TcolorFrm : public RegisterForm
{
    Q_OBJECT
public:
    TcolorFrm(const Session &session, QWidget *parent = nullptr);
};

class TsizeFrm : public RegisterForm
{
    Q_OBJECT
public:
    TsizeFrm(const Session &session, QWidget *parent = nullptr);
};

// The staff register: the department shown and typed by name, the remark in a memo below the grid, and
// the grid's sort and filter menu.
class TstaffFrm : public WorkForm
{
    Q_OBJECT
public:
    TstaffFrm(const Session &session, QWidget *parent = nullptr);
    ~TstaffFrm() override;
    TMyDBGrid *grid() const { return m_grid; }
    TableModel *tdMain() const { return m_model; }
    QPlainTextEdit *memo() const { return m_memo; }

private:
    TMyDBGrid *m_grid;
    TableModel *m_model;
    QPlainTextEdit *m_memo;
    QDataWidgetMapper *m_mapper;
    std::unique_ptr<CodeCache> m_departments;
};
